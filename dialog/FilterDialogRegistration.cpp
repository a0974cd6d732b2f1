#include "dialog/FilterDialogRegistration.h"

#include <boost/shared_ptr.hpp>

#include "dialog/FilterDialog.h"
#include "framework/GeneralFilter.h"

void RegisterFilterDialogs()
{
    // Every filter runs in the plain dialog until its own layout exists.
    RegisterFilterDialogFactory([](QWidget* parent, int) {
        return boost::shared_ptr<FilterDialogBase>(new FilterDialog(parent));
    });
}
