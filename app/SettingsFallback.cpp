// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SettingsFallback.h"

#include <exception>

#include "catalogue/IniFile.h"
#include "harvest/ErrorText.h"

std::optional<std::string> LoadSkippingBrokenUserLayer(IniFile& ini,
                                                       const std::function<void()>& load,
                                                       const std::function<void()>& forget) {
    try {
        load();
        return std::nullopt;
    } catch (...) {
        // Without a user layer there is nothing to leave out, so the first error propagates
        // unchanged.
        if (!ini.ReadsUserLayer()) throw;
        // The text is taken before the retry, while the first exception is still the one being
        // handled.
        const std::string message = MessageOf(std::current_exception());
        ini.LeaveOutUserLayer();
        forget();
        // An error of this second load leaves the catch block and reaches the caller.
        load();
        return message + "\n\nThe models of " + ini.FileName() +
               " are offered; the choices made in this window will not be remembered "
               "until a settings file can be read at that place.";
    }
}
