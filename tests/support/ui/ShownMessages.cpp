#include "ShownMessages.h"

#include "app/ui/DialogSeam.h"

QStringList ShownMessages() {
    QStringList texts;
    for (const DialogSeam::Shown& shown : DialogSeam::ShownLog())
        if (shown.kind == QLatin1String("message"))
            texts << shown.text;
    return texts;
}
