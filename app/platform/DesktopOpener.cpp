/*
 * Builds a file URL from the path, so that # or % in it stays literal.
 */
#include "app/platform/DesktopOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace brelvaro::platform {

void DesktopOpener::openFolder(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace brelvaro::platform
