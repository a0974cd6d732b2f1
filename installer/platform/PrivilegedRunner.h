#pragma once

#include <QString>
#include <memory>

#include "installer/platform/PrivilegedCommand.h"

class QProcess;

// Runs privileged commands for one installation; answers 0 or a status code (AuthCodes).
class PrivilegedRunner {
public:
    virtual ~PrivilegedRunner() = default;
    virtual int Run(const PrivilegedCommand& command) = 0;
};

// Starts our helper through pkexec on the first command and keeps it for the rest of the run, so that the
// password is asked for once; after a dismissed or refused request it answers that code without asking again.
class PkexecRunner : public PrivilegedRunner {
public:
    explicit PkexecRunner(const QString& helperPath, const QString& pkexecPath = "/usr/bin/pkexec");
    ~PkexecRunner() override;

    int Run(const PrivilegedCommand& command) override;

    // pkexec's own exit codes mapped onto the authorisation codes; other codes are kept.
    static int StatusFromPkexecExit(int exitCode);

private:
    int Finish();

    QString helper;
    QString pkexec;
    std::unique_ptr<QProcess> process;
    int lasting = 0;  // a code that holds for the rest of the run
};
