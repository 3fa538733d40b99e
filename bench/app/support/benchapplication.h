// The start of a benchmark binary of the GUI layer, the way the GUI tests
// start theirs: the offscreen platform, the settings store and the data
// folders in a temporary home (no bench reads or writes the settings of the
// user who runs it), the application object, the dictionary and the
// organisation and application names as start-up sets them, and, when
// asked, the file, codec and protocol nodes registered with the build's
// codec libraries found beside the program.
#pragma once

#include <QApplication>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class BenchApplication {
public:
    // theme 0: the toolkit's own application object and look; a theme
    // number: the program's application object in that theme.
    BenchApplication(int& argc, char** argv, int theme, bool registerNodes);
    BenchApplication(const BenchApplication&) = delete;
    BenchApplication& operator=(const BenchApplication&) = delete;

    // False when there is no temporary home or a registration failed: the
    // bench should not run.
    bool ok() const { return m_ok; }
    // The temporary home, for the files a bench makes.
    QString home() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    std::unique_ptr<QApplication> m_application;
    bool m_ok = false;
};

// A box during a bench is a failure of the run: its title and text go to
// stderr and it takes its non-destructive answer.
void ReportBoxes();
// Debug lines are still made but not written (a line per scripting
// command would bury the figures); warnings and worse go to stderr.
void WriteWarningsOnly();
