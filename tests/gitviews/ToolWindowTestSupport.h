#pragma once

#include "gitviews/AccessoryAlert.h"

#include <QPushButton>
#include <QWidget>

// The form a tool window has open (the newest one still on screen), or null.
inline AccessoryAlert *openForm(QWidget *window)
{
    const QList<AccessoryAlert *> forms = window->findChildren<AccessoryAlert *>();
    for (auto it = forms.rbegin(); it != forms.rend(); ++it)
        if ((*it)->isVisible())
            return *it;
    return nullptr;
}

// A control of the open form by its object name.
template<typename T>
T *formControl(QWidget *window, const QString &name)
{
    AccessoryAlert *form = openForm(window);
    return form ? form->findChild<T *>(name) : nullptr;
}
