/*
 * Turns a picture name into a Qt resource path, checks that it exists and decodes it; a missing or
 * undecodable picture ends in EResNotFound, so a failed load never returns a null image.
 */
#include "vcl/Recursos.h"

#include <QFile>
#include <QString>

namespace vcl {

namespace {

QString PathOf(const std::string& name) {
    return QStringLiteral(":/mirevo/pictures/") + QString::fromStdString(name) + QStringLiteral(".png");
}

}  // namespace

bool HasPicture(const std::string& name) {
    return !name.empty() && QFile::exists(PathOf(name));
}

QImage LoadPicture(const std::string& name) {
    QImage image;
    if (!HasPicture(name) || !image.load(PathOf(name))) {
        throw EResNotFound("Resource " + name + " not found");
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace vcl
