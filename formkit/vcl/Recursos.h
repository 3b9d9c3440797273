// The program's pictures, looked up by their resource names ("BTNPAGSIGUIENTE",
// "BMPCRUZ", ...). They are PNG files drawn for the kit and compiled into the
// program through the Qt resource system.
#pragma once

#include <QImage>

#include <stdexcept>
#include <string>

namespace vcl {

// A picture name the program does not carry.
class EResNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The picture named `name` (the name as written, upper case); throws
// EResNotFound when there is none.
QImage LoadPicture(const std::string& name);
bool HasPicture(const std::string& name);

}  // namespace vcl
