// SPDX-License-Identifier: GPL-3.0-or-later
// The text an error box shows for a caught error.
#pragma once

#include <exception>
#include <string>

// Its what(), or "Unknown error" for something that is no std::exception.
std::string MessageOf(std::exception_ptr error);
