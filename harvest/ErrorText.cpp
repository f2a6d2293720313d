// SPDX-License-Identifier: GPL-3.0-or-later
#include "harvest/ErrorText.h"

#include <stdexcept>

std::string MessageOf(std::exception_ptr error) {
    try {
        // Rethrowing is the only way to reach the stored exception's type and its what().
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}
