#include "speech/CostQuestion.h"

#include "text/NumberText.h"

bool CostQuestion::Wanted(const ConversionPlan::Estimate& estimate, bool paid,
                          std::optional<double> limit) {
    if (!paid || !limit || estimate.characters <= 0)
        return false;
    return *limit <= 0 || !estimate.euro || *estimate.euro > *limit;
}

QString CostQuestion::Text(const ConversionPlan::Estimate& estimate, const QString& engineName) {
    // The user's own way of writing numbers: "1.240", "0,04".
    QString cost;
    if (!estimate.euro)
        cost = QStringLiteral("Kosten unbekannt (kein Preis für „%1“ in pref.ini)")
                   .arg(estimate.model);
    else if (*estimate.euro < 0.005)
        cost = QStringLiteral("unter %1 €").arg(NumberText::German(0.01, 2));
    else
        cost = QStringLiteral("etwa %1 €").arg(NumberText::German(*estimate.euro, 2));
    QString text = QStringLiteral("Etwa %1 Zeichen gehen an %2, etwa %3 Audio, %4 – umwandeln?")
                       .arg(NumberText::GermanCount(estimate.characters), engineName,
                            ConversionPlan::DurationText(estimate.audioMs), cost);
    if (estimate.unchanged > 0)
        text += QStringLiteral("\n\n") + ConversionPlan::UnchangedText(estimate.unchanged);
    return text;
}
