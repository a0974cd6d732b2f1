/*
 * Turns a command into its line for the helper and back, and into the tool calls that carry it
 * out. Line and Parse share one table of verb words and path counts, so a command with the right
 * number of paths reads back as an equal one. Parse checks only the verb and the number of fields,
 * not what the paths say.
 */
#include "installer/platform/PrivilegedCommand.h"

namespace {

struct VerbName {
    PrivilegedCommand::Verb verb;
    const char* name;
    int pathCount;
};

constexpr VerbName kVerbs[] = {
    {PrivilegedCommand::Verb::MakeFolder, "mkdir", 1},  {PrivilegedCommand::Verb::Copy, "copy", 2},
    {PrivilegedCommand::Verb::Rename, "rename", 2},     {PrivilegedCommand::Verb::Remove, "remove", 1},
    {PrivilegedCommand::Verb::Link, "link", 2},         {PrivilegedCommand::Verb::SetOwnerAndMode, "own", 1},
};

// The table has a row for each enumerator; the first row is only the fallback for a value outside
// the enum.
const VerbName& Entry(PrivilegedCommand::Verb verb)
{
    for (const VerbName& v : kVerbs)
        if (v.verb == verb) return v;
    return kVerbs[0];
}

}  // namespace

QList<PrivilegedCommand::ToolCall> PrivilegedCommand::ToolCalls() const
{
    const QString a = paths.value(0), b = paths.value(1);
    switch (verb) {
    case Verb::MakeFolder:
        // -p accepts a folder that already exists. The mode applies to the last folder only;
        // missing parents get theirs from the umask.
        return {{"/bin/mkdir", {"-m", "0755", "-p", "--", a}}};
    case Verb::Copy:
        // -T: the target is the copy itself, never a folder to copy into; -P: links are copied as links.
        return {{"/bin/cp", {"-R", "-P", "-T", "--preserve=mode,timestamps", "--", a, b}}};
    case Verb::Rename:
        // With -T an existing folder at the new name is not taken as a place to move into.
        return {{"/bin/mv", {"-T", "--", a, b}}};
    case Verb::Remove:
        // -f lets a missing path count as success; --one-file-system leaves out folders mounted
        // from another file system.
        return {{"/bin/rm", {"-fR", "--one-file-system", "--", a}}};
    case Verb::Link:
        // -n and -T make an existing link to a folder be replaced, instead of the new link landing
        // inside that folder.
        return {{"/bin/ln", {"-s", "-f", "-n", "-T", "--", a, b}}};
    case Verb::SetOwnerAndMode:
        // X keeps the execute bit for folders and programs only: they get 0755, data 0644.
        return {{"/bin/chown", {"-R", "-h", "root:root", "--", a}}, {"/bin/chmod", {"-R", "u=rwX,go=rX", "--", a}}};
    }
    return {};
}

QString PrivilegedCommand::Line() const
{
    QStringList fields{QString::fromLatin1(Entry(verb).name)};
    for (const QString& p : paths) {
        // A tab would add a field, and a line break would end the command early.
        if (p.contains('\t') || p.contains('\n') || p.contains('\r') || p.contains(QChar(0))) return QString();
        fields << p;
    }
    return fields.join('\t');
}

std::optional<PrivilegedCommand> PrivilegedCommand::Parse(const QString& line)
{
    const QStringList fields = line.split('\t');
    for (const VerbName& v : kVerbs) {
        if (fields.first() != QLatin1String(v.name)) continue;
        // "copy" with one path gives two fields where three are needed, so the line is rejected.
        if (fields.size() != v.pathCount + 1) return std::nullopt;
        return PrivilegedCommand{v.verb, fields.mid(1)};
    }
    return std::nullopt;
}
