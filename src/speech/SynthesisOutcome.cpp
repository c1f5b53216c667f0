#include "speech/SynthesisOutcome.h"

int SynthesisOutcome::ResultCode(Code code) {
    switch (code) {
    case Code::Ok:
        return kOk;
    case Code::ClientFailed:
    case Code::EngineUnavailable:
        return kClientFailed;
    case Code::UnusableAddress:
        return kConnectionFailed;
    case Code::InsecureAddress:
    case Code::RequestFailed:
        return kRequestFailed;
    case Code::EmptyText:
        return kEmptyText;
    case Code::ConnectFailed:
        return kSendFailed;
    case Code::NoAnswer:
        return kHeadersFailed;
    case Code::TimedOut:
        return kWaitFailed;
    case Code::ConnectionLost:
    case Code::SynthesisFailed:
        return kReadFailed;
    case Code::FileFailed:
        return kFileFailed;
    case Code::InternalError:
        return kException;
    case Code::ServiceError:
        return kErrorAnswer;
    case Code::Cancelled:
        return kCancelled;
    }
    return kException;
}

QString SynthesisOutcome::ResultWords(int resultCode) {
    switch (resultCode) {
    case kOk:
        return QStringLiteral("erfolgreich");
    case kClientFailed:
        return QStringLiteral("Sprachausgabe nicht verfügbar");
    case kConnectionFailed:
        return QStringLiteral("Dienstadresse unbrauchbar");
    case kRequestFailed:
        return QStringLiteral("Anfrage nicht möglich");
    case kEmptyText:
        return QStringLiteral("kein Text");
    case kSendFailed:
        return QStringLiteral("keine Verbindung zum Dienst");
    case kHeadersFailed:
        return QStringLiteral("keine Antwort vom Dienst");
    case kWaitFailed:
        return QStringLiteral("Zeit überschritten");
    case kReadFailed:
        return QStringLiteral("Sprachausgabe abgerissen");
    case kFileFailed:
        return QStringLiteral("Datei nicht schreibbar");
    case kException:
        return QStringLiteral("interner Fehler");
    case kErrorAnswer:
        return QStringLiteral("keine brauchbare Antwort vom Dienst");
    case kCancelled:
        return QStringLiteral("abgebrochen");
    default:
        return QStringLiteral("unbekannter Fehler");
    }
}
