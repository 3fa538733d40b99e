// Keeps the characters no file name may hold out of a name field, as typed
// or pasted: "/", "\" and control characters. What else a name must be
// (not "..", not too long) is judged where the name is used, with its
// reason (QMR::fileNameProblem).
#pragma once

#include <QValidator>

class QmrFileNameValidator : public QValidator {
    Q_OBJECT
public:
    explicit QmrFileNameValidator(QObject* parent = nullptr);

    // Invalid for a text holding a separator or a control character,
    // Acceptable for any other.
    State validate(QString& input, int& position) const override;
};
