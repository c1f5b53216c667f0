#pragma once

#include "files/DocumentFormat.h"

// The program's own documents: RTF with the sections' speed groups behind
// it (DocumentFile), read with RtfReader.
class RtfFormat : public DocumentFormat {
public:
    QString Name() const override { return QStringLiteral("RTF"); }
    QStringList Extensions() const override { return {QStringLiteral("rtf")}; }
    bool IsNative() const override { return true; }
    std::optional<OpenedDocument> Read(const QString& path, const QStringList& voices,
                                       Failure* failure) const override;
};
