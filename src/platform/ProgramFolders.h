#pragma once

#include <QString>

// Where the program's own files are. A copy kept in one folder (a build tree, a copied folder)
// has them beside its executable; an installed copy (<prefix>/bin) also has a data folder
// (<prefix>/share/qx742tool) holding the files shipped with it.
namespace ProgramFolders {

// The data folder of an executable in binFolder; empty when there is none.
QString DataFolder(const QString& binFolder);
QString DataFolder();  // of this program

// The file `name` beside the executable when it is there, else in the data folder when it is
// there, else (missing everywhere) the path beside the executable.
QString FindFile(const QString& binFolder, const QString& name);
QString FindFile(const QString& name);  // of this program

}  // namespace ProgramFolders
