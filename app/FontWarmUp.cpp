// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FontWarmUp.h"

#include <QFontDatabase>
#include <QStringList>

TFontWarmUp::TFontWarmUp()
    : thread_([] {
          // Listing the families fills the database (the font configuration
          // read), nothing more.
          (void)QFontDatabase::families();
      }) {}

TFontWarmUp::~TFontWarmUp() {
    Join();
}

void TFontWarmUp::Join() {
    if (thread_.joinable()) thread_.join();
}
