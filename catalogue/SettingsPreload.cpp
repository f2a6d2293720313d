// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/SettingsPreload.h"

#include <utility>

TSettingsPreload::TSettingsPreload(std::string path)
    : read_(std::async(std::launch::async, [path = std::move(path)] {
          // The objects are made here and used by the taker's thread only
          // after the hand-over.
          TSettingsRead read;
          read.ini = std::make_unique<IniFile>(path);
          read.synths = std::make_unique<TSynthTable>();
          read.loaded = LoadSettings(*read.ini, *read.synths);
          read.sortedNames = read.loaded.names;
          SortModelNames(read.sortedNames);
          return read;
      })) {}

TSettingsPreload::~TSettingsPreload() {
    if (read_.valid()) read_.wait();
}

TSettingsRead TSettingsPreload::Take() {
    return read_.get();
}
