/*
 * Runs the registration calls in a fixed order, filters first and dialogs last.
 */
#include "standalone/ProgramRegistration.h"

#include "dialog/FilterDialogRegistration.h"
#include "filters/BlackAndWhite.h"
#include "filters/ColorFilm.h"

void RegisterProgramFiltersAndDialogs()
{
    BlackAndWhite::Register();
    RegisterColorFilmFilter();
    RegisterFilterDialogs();
}
