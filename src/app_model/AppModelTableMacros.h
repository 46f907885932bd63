/*
 * Turns table rows into class members, so that a single row fixes the C++ accessor, the QML
 * property and the change signal together. C++ reads a field through name() in its native Type,
 * QML reads it through name##Qml() as Face, and one signal serves both. Setters are only declared
 * here, so a new row also needs their definitions. A plain row leaves the class body in a public
 * section and the other member rows in a private one, so whatever follows must state its own
 * access.
 */
#pragma once
// The expansions of AppModelState.h's table rows into AppModel's class body: a published
// field (Q_PROPERTY, getter, setter, QML face, change signal), a screen-writable one, a listed
// one (a RecordListModel of rows) and a plain member; and the row-to-identifier expansions.
// Only AppModel.h includes this.
#include <QAbstractListModel>
#include <QObject>

#include <vector>

#include "app_model/RecordListModel.h"

// The expansion of one table row into the class body.
#define VANDREL_MODEL_PUBLISHED(Type, Face, name, Setter, initial) \
    Q_PROPERTY(Face name READ name##Qml NOTIFY name##Changed)      \
public:                                                            \
    const Type& name() const { return name##_; }                   \
    void Setter(Type value);                                       \
    Face name##Qml() const;                                        \
    Q_SIGNAL void name##Changed();                                 \
                                                                   \
private:                                                           \
    Type name##_ = initial;

// The QML setter has its own name because, where Type and Face are the same, overloads taking a
// value and a const reference would be ambiguous.
#define VANDREL_MODEL_WRITABLE(Type, Face, name, Setter, initial)            \
    Q_PROPERTY(Face name READ name##Qml WRITE Setter##Qml NOTIFY name##Changed) \
public:                                                                      \
    const Type& name() const { return name##_; }                             \
    void Setter(Type value);                                                 \
    Face name##Qml() const;                                                  \
    void Setter##Qml(const Face& value);                                     \
    Q_SIGNAL void name##Changed();                                           \
                                                                             \
private:                                                                     \
    Type name##_ = initial;

// The rows are kept in the list model alone; name() reads them from there, so this expansion holds
// no second copy to keep in step.
#define VANDREL_MODEL_LISTED(Row, name, Setter)                                      \
    Q_PROPERTY(QAbstractListModel* name READ name##Qml NOTIFY name##Changed)        \
public:                                                                             \
    const std::vector<Row>& name() const { return name##Model_->rows(); }           \
    RecordListModel<Row>& name##Model() const { return *name##Model_; }             \
    void Setter(std::vector<Row> value);                                            \
    QAbstractListModel* name##Qml() const { return name##Model_; }                  \
    Q_SIGNAL void name##Changed();                                                  \
                                                                                    \
private:                                                                            \
    RecordListModel<Row>* name##Model_ = new RecordListModel<Row>(this);

#define VANDREL_MODEL_PLAIN(Type, name, initial) \
public:                                          \
    Type name = initial;

// The trailing comma lets consecutive rows form a list: rows a and b give "a, b,", which an enum
// accepts.
#define VANDREL_MODEL_FIELD_ID(Type, Face, name, Setter, initial) name,
#define VANDREL_MODEL_LIST_ID(Row, name, Setter) name,
#define VANDREL_MODEL_NO_ID(...)
