/*
 * Scans the text and returns at the first refused character; an empty text passes, and
 * Intermediate is never returned.
 */
#include "app/capture/filenamevalidator.h"

QmrFileNameValidator::QmrFileNameValidator(QObject* parent) : QValidator(parent) {}

QValidator::State QmrFileNameValidator::validate(QString& input, int&) const {
    for (const QChar c : input) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return Invalid;
        }
    }
    return Acceptable;
}
