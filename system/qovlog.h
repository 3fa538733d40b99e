// Marker whose construction records that logging was set up in this process.
#pragma once

class QOVLog {
public:
    QOVLog();
    virtual ~QOVLog() = default;
};
