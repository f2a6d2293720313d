// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/SettingsPreload.h"

#include <utility>

TSettingsPreload::TSettingsPreload(std::string path)
    : task_(std::make_shared<std::packaged_task<TSettingsRead()>>([path = std::move(path)] {
          // The objects are made by the reader's thread and used by the
          // taker's thread only after the hand-over.
          TSettingsRead read;
          read.ini = std::make_unique<IniFile>(path);
          read.synths = std::make_unique<TSynthTable>();
          read.loaded = LoadSettings(*read.ini, *read.synths);
          read.sortedNames = read.loaded.names;
          SortModelNames(read.sortedNames);
          return read;
      })),
      read_(task_->get_future()) {}

std::function<void()> TSettingsPreload::Reader() const {
    return [task = task_] { (*task)(); };
}

TSettingsRead TSettingsPreload::Take() {
    return read_.get();
}
