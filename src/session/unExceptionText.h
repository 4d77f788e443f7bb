// The one wording of an error that reached a handler, for the log and for
// the window's report.
#pragma once

#include <QString>
#include <filesystem>

// The message of the exception being handled; call only inside a catch block.
QString CurrentExceptionMessage();

// A path as the log and the messages name it.
QString PathText(const std::filesystem::path& Path);
// The same quoted as a sentence names a file (kz::Quoted): "Articles.txt".
QString QuotedPath(const std::filesystem::path& Path);
// A name so quoted: a title, a file's name as shown.
QString QuotedText(const QString& Name);
