// SPDX-License-Identifier: GPL-3.0-or-later
// What every GUI suite needs: the one application object, and the window's
// controls by name.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

// Created by the first fixture that needs it and kept for the whole process
// (as the program keeps it).
inline void EnsureApplication() {
    if (QApplication::instance() != nullptr) return;
    static int argc = 1;
    static char name[] = "patchscribe-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QApplication::setApplicationDisplayName("Patchscribe");
}

// The window's control of that object name (a test failure when missing).
template <typename T>
T* ControlOf(const QWidget& window, const char* name) {
    T* w = window.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}
