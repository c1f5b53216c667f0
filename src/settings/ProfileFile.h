#pragma once

#include <QString>

// Reads and writes single entries of an initialisation file (UTF-8,
// "[section]" headers, "key=value" lines). Section and key names match
// without regard to case; everything else in the file is left as it is.
class ProfileFile {
public:
    // The value of key in section: blanks around it and one pair of enclosing
    // matching single or double quotation marks removed, cut to 255
    // characters. A missing or unreadable file, section or key gives def.
    // So does a path that holds no regular file (a folder, a pipe, a
    // device): it is never opened in a way that could wait, and one line on
    // standard error (once per path and process) says that it is skipped.
    static QString ReadString(const QString& path, const QString& section, const QString& key,
                              const QString& def = {});

    // Who may read the file after a write.
    enum class Access {
        Keep,      // an existing file keeps its permissions, a new one is 0600
        OwnerOnly, // 0600 whatever the file had: the entry is a secret
    };

    // Sets key in section to value (written as given), creating missing parent
    // folders (mode 0700), the file (mode 0600) and the section, or replacing
    // the key's value. All other lines stay byte for byte. The file is
    // replaced atomically and has the permissions access says. A symbolic
    // link at path is replaced by the written file, never written through:
    // the file's name is the program's, and the link's target stays as it
    // was (its entries are carried over into the new file). A section, key or
    // value with a line break is refused (EINVAL) so that it cannot add
    // entries of its own, as are an empty section or key and a key with '='.
    // A path holding no regular file is left alone (EISDIR for a folder,
    // EINVAL for a pipe or device). On failure returns false and sets
    // *errorCode to the system error number (errno); on success *errorCode
    // is 0.
    static bool WriteString(const QString& path, const QString& section, const QString& key,
                            const QString& value, int* errorCode = nullptr,
                            Access access = Access::Keep);
};
