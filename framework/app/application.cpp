#include "framework/app/application.h"

#include <new>
#include "framework/core/class_registry.h"
#include "framework/core/controller.h"
#include "framework/core/startup_hooks.h"
#include "framework/ui/drawing/scheme.h"

namespace {

UScheme* makePlainScheme()
{
    return new (std::nothrow) UScheme();
}

}  // namespace

CM_DEFINE_CLASS(UApplication, 0);

UApplication::UApplication() : schemeFactory_(makePlainScheme) {}

UApplication::UApplication(USchemeFactory schemeFactory)
    : schemeFactory_(schemeFactory != nullptr ? schemeFactory : makePlainScheme)
{
}

UApplication::UApplication(const UApplication& other)
    : FShared(other), schemeFactory_(other.schemeFactory_)
{
}

UApplication::~UApplication()
{
    // The controller must not offer keys to an application that is gone.
    if (the_controller != nullptr && the_controller->getApplication() == this)
        the_controller->setApplication(nullptr);
}

UScheme* UApplication::createScheme() const
{
    return schemeFactory_();
}

bool UApplication::start()
{
    UScheme* scheme = createScheme();
    if (scheme == nullptr)
        return false;
    UScheme::makeCurrent(scheme);
    scheme->reloadColors();
    scheme->loadFonts();
    if (!FInitializer::runAll())
        return false;
    if (the_controller != nullptr)
        the_controller->setApplication(this);
    return true;
}
