/*
 * Defines the class record that names GDocument as an abstract class.
 */
#include "framework/app/document.h"

#include "framework/core/class_registry.h"

CM_DEFINE_ABSTRACT_CLASS(GDocument, 0);
