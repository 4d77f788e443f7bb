#include "unExceptionText.h"

#include <QFile>
#include <exception>
#include <new>

#include "unStoreText.h"
#include "unWording.h"

QString CurrentExceptionMessage() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception& Error) {
        return QString::fromStdString(kz::StoreErrorText(Error));
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString PathText(const std::filesystem::path& Path) {
    return QFile::decodeName(Path.c_str());
}

QString QuotedPath(const std::filesystem::path& Path) {
    return QFile::decodeName(QByteArray::fromStdString(kz::Quoted(Path.native())));
}

QString QuotedText(const QString& Name) {
    return QString::fromStdString(kz::Quoted(Name.toStdString()));
}
