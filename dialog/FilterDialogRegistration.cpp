#include "dialog/FilterDialogRegistration.h"

#include <boost/shared_ptr.hpp>

#include "dialog/FilmDialogs.h"
#include "framework/GeneralFilter.h"

void RegisterFilterDialogs()
{
    // Black and White is filter 0, Color Film filter 1; any other filter runs in the plain dialog.
    RegisterFilterDialogFactory([](QWidget* parent, int filterId) -> boost::shared_ptr<FilterDialogBase> {
        switch (filterId) {
        case 0:
            return boost::shared_ptr<FilterDialogBase>(new BlackAndWhiteDialog(parent));
        case 1:
            return boost::shared_ptr<FilterDialogBase>(new ColorFilmDialog(parent));
        default:
            return boost::shared_ptr<FilterDialogBase>(new FilterDialog(parent));
        }
    });
}
