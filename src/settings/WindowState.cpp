#include "settings/WindowState.h"

#include "settings/ProfileFile.h"

#include <QStringList>

namespace {

const QString kSection = QStringLiteral("Window");
const QString kGeometry = QStringLiteral("GEOMETRY");
const QString kMaximized = QStringLiteral("MAXIMIZED");
const QString kColumns = QStringLiteral("COLUMNS");

// Larger values are no window on any screen; they would only overflow later.
constexpr int kLimit = 100000;

QString joined(const QList<int>& numbers) {
    QStringList items;
    for (const int n : numbers)
        items << QString::number(n);
    return items.join(u',');
}

} // namespace

QList<int> WindowState::Numbers(const QString& text, int count) {
    QList<int> numbers;
    if (text.trimmed().isEmpty())
        return numbers;
    for (const QString& item : text.split(u',')) {
        bool ok = false;
        const int n = item.trimmed().toInt(&ok);
        if (!ok || n < -kLimit || n > kLimit)
            return {};
        numbers << n;
    }
    if (count >= 0 && numbers.size() != count)
        return {};
    return numbers;
}

WindowState WindowState::Read(const QString& prefPath) {
    WindowState state;
    const QList<int> g = Numbers(ProfileFile::ReadString(prefPath, kSection, kGeometry), 4);
    if (!g.isEmpty() && g[2] > 0 && g[3] > 0)
        state.geometry = QRect(g[0], g[1], g[2], g[3]);
    state.maximized = ProfileFile::ReadString(prefPath, kSection, kMaximized) == u'1';
    state.columns = Numbers(ProfileFile::ReadString(prefPath, kSection, kColumns));
    for (const int width : std::as_const(state.columns)) {
        if (width < 0) {
            state.columns.clear();
            break;
        }
    }
    return state;
}

bool WindowState::Write(const QString& prefPath, int* errorCode) const {
    if (!geometry.isNull() &&
        !ProfileFile::WriteString(
            prefPath, kSection, kGeometry,
            joined({geometry.x(), geometry.y(), geometry.width(), geometry.height()}), errorCode))
        return false;
    if (!ProfileFile::WriteString(prefPath, kSection, kMaximized,
                                  maximized ? QStringLiteral("1") : QStringLiteral("0"), errorCode))
        return false;
    if (!columns.isEmpty() &&
        !ProfileFile::WriteString(prefPath, kSection, kColumns, joined(columns), errorCode))
        return false;
    return true;
}
