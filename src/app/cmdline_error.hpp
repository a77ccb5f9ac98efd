#pragma once

#include <stdexcept>
#include <string>

namespace quorvane {

// A command line the program cannot use; what() is the reason.
class cmdline_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace quorvane
