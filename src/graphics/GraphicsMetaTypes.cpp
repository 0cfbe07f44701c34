/*
 * Makes two nested types known to Qt's meta-type system under their qualified names.
 */
#include "GraphicsMetaTypes.h"

#include "DeciderMetaTypes.h"
#include "LabelledPoint.h"
#include "SoftwareRenderer.h"

#include <QMetaType>

void registerGraphicsMetaTypes()
{
    // A static's initialiser runs once; concurrent first callers wait for it.
    static const bool done = [] {
        registerDeciderMetaTypes();
        qRegisterMetaType<SoftwareRenderer::Axes>("SoftwareRenderer::Axes");
        qRegisterMetaType<LabelledPoint::PointType>("LabelledPoint::PointType");
        return true;
    }();
    Q_UNUSED(done)
}
