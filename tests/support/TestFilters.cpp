/*
 * Keeps one behaviour and one dialog script for the whole process, which the test filters and
 * dialogs consult while they run, and registers the factories that create them. Install resets
 * both, so a test calls it first and sets its own values afterwards.
 */
#include "tests/support/TestFilters.h"

#include <new>

#include "framework/ParameterTypeRegistry.h"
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
    // Recorded before any throw, so a test can check it even when exec() fails.
    s.sawInit = initialised;
    if (s.throwBadAlloc) throw std::bad_alloc();
    if (s.throwOther) throw std::runtime_error("dialog failed");
    return s.result;
}

void Install()
{
    CurrentBehaviour() = Behaviour();
    CurrentDialogScript() = DialogScript();
    // Each call makes a new filter, so filters share nothing but the current behaviour.
    for (int id : {0, 1}) RegisterFilterFactory(id, [] { return boost::shared_ptr<Filter>(new InvertFilter()); });
    RegisterFilterDialogFactory([](QWidget* parent, int filterId) {
        // Noted when the dialog is created, even if exec() never runs.
        CurrentDialogScript().lastFilterId = filterId;
        return boost::shared_ptr<FilterDialogBase>(new ScriptedDialog(parent));
    });
}

void NamedInvertFilter::RegisterParameterTypes()
{
    if (colorSystem) ParameterTypeRegistry::single.AddParameter(KvKey("CGcs"), QMetaType::Int, "Color System");
    SilvaneFilter::RegisterParameterTypes();
}

void NamedInvertFilter::InitializeParameters(FilterParameters& p)
{
    p.Clear();
    SilvaneFilter::InitializeParameters(p);
    if (colorSystem) p.SetParameter(KvKey("CGcs"), KvKey("CGad"));
}

void InstallNamed()
{
    // Must come first, as Install registers plain filters for the same two ids.
    Install();
    RegisterFilterFactory(0, [] { return boost::shared_ptr<Filter>(new NamedInvertFilter("BlackAndWhite", false)); });
    RegisterFilterFactory(1, [] { return boost::shared_ptr<Filter>(new NamedInvertFilter("ColorFilm", true)); });
}

}  // namespace TestFilters
