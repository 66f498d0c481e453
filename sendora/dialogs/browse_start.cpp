/*
 * Picks what the file dialog opens with and builds its filter list. ChooseBrowseStart tests its
 * candidates on disk in order and returns at the first usable one. BuildFileFilter sends each
 * pattern it keeps through CaseInsensitivePattern before joining it to its description.
 */
#include "sendora/dialogs/browse_start.h"

#include <filesystem>
#include <system_error>

#include "sendora/common/path_functions.h"

namespace sendora {

namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// A cased letter becomes a set of both forms, so "*.vpk" turns into "*.[vV][pP][kK]". "*.*" needs
// its own case, since as a glob it would demand a dot and hide "README".
QString CaseInsensitivePattern(const QString& pattern) {
    if (pattern == QLatin1String("*.*")) return QStringLiteral("*");
    QString result;
    for (const QChar c : pattern) {
        if (c.isLetter() && c.toLower() != c.toUpper()) {
            result += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        } else {
            result += c;
        }
    }
    return result;
}

}  // namespace

BrowseStart ChooseBrowseStart(const std::string& fieldText, const std::string& lastFilePath,
                              const std::string& programFolder) {
    if (!fieldText.empty() && PathExists(fieldText)) {
        std::error_code error;
        const std::filesystem::path path(fieldText);
        if (std::filesystem::is_directory(path, error)) return {FromUtf8(fieldText), {}};
        // A bare name such as "a.vpk" has no parent path, so it is made absolute first; on error
        // the typed path is used.
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        const std::filesystem::path& chosen = error ? path : absolute;
        return {FromUtf8(chosen.parent_path().string()), FromUtf8(chosen.filename().string())};
    }
    const std::string lastFolder = GetFolderPart(lastFilePath);
    // GetFolderPart returns its input unchanged when it finds no folder to cut off, hence the
    // comparison.
    if (!lastFilePath.empty() && !lastFolder.empty() && lastFolder != lastFilePath &&
        PathExists(lastFolder)) {
        return {FromUtf8(lastFolder), {}};
    }
    return {FromUtf8(programFolder), {}};
}

QStringList BuildFileFilter(const QString& pairs) {
    QStringList filters;
    const QStringList parts = pairs.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts.at(i);
        const QString& pattern = parts.at(i + 1);
        // The closing "||" splits into empty parts, which end the list here.
        if (description.isEmpty() || pattern.isEmpty()) break;
        QStringList patterns;
        for (const QString& one : pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            patterns << CaseInsensitivePattern(one.trimmed());
        }
        filters << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters;
}

}  // namespace sendora
