// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the message boxes the program opens, recorded instead of
// shown while a ShownTexts lives (on the GUI thread, as the boxes are).
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "app/Messages.h"

class ShownTexts {
public:
    ShownTexts() {
        SetMessagePresenter([this](TMessageKind, const QString&, const QString& text) {
            texts.push_back(text.toStdString());
        });
    }
    ~ShownTexts() { SetMessagePresenter(nullptr); }
    ShownTexts(const ShownTexts&) = delete;
    ShownTexts& operator=(const ShownTexts&) = delete;

    std::vector<std::string> texts;
};
