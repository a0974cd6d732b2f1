#include "tests/support/TestFilters.h"

#include <new>
#include <stdexcept>

namespace TestFilters {

Behaviour& CurrentBehaviour()
{
    static Behaviour behaviour;
    return behaviour;
}

DialogScript& CurrentDialogScript()
{
    static DialogScript script;
    return script;
}

int ScriptedDialog::exec()
{
    DialogScript& s = CurrentDialogScript();
    s.sawInit = initialised;
    if (s.throwBadAlloc) throw std::bad_alloc();
    if (s.throwOther) throw std::runtime_error("dialog failed");
    return s.result;
}

void Install()
{
    CurrentBehaviour() = Behaviour();
    CurrentDialogScript() = DialogScript();
    for (int id : {0, 1}) RegisterFilterFactory(id, [] { return boost::shared_ptr<Filter>(new InvertFilter()); });
    RegisterFilterDialogFactory([](QWidget* parent, int filterId) {
        CurrentDialogScript().lastFilterId = filterId;
        return boost::shared_ptr<FilterDialogBase>(new ScriptedDialog(parent));
    });
}

}  // namespace TestFilters
