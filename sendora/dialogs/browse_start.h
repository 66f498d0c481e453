// Where the Browse button's file dialog opens, and the filters it offers.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

namespace sendora {

struct BrowseStart {
    QString directory;   // the folder the file dialog shows
    QString selectFile;  // a file in it to preselect; empty for none
};

// First match wins: the path field's text when it names something that exists (a file opens
// its folder with the file selected); the folder of the stored last path when that folder
// exists; the program's folder.
BrowseStart ChooseBrowseStart(const std::string& fieldText, const std::string& lastFilePath,
                              const std::string& programFolder);

// The file dialog's filters from the '|'-separated pairs of the string table
// ("Transfer Package file (*.vpk)|*.vpk|All Files  (*.*)|*.*||"). The descriptions are kept
// as they are; the patterns match without regard to case, and "*.*" matches every file, as
// they would on the system the texts were written for.
QStringList BuildFileFilter(const QString& pairs);

}  // namespace sendora
