// The window's "Recipe" page class lives here (work in progress on branch recipe).
#pragma once

class RecipePage;
