#pragma once
// The list controller interface. The list plug-in obtains a table's list
// controller, shows its frame and calls these operations by their slot, so their order,
// arguments and results are fixed: never reorder them or declare anything between them.
// Widgets are known by declaration only (see Uvclfredtrec.h).

#include <QString>

class QWidget;
class TCEnvironment;

class Tvclfrviewsp {
public:
    explicit Tvclfrviewsp(TCEnvironment *environment) : env(environment) {}
    Tvclfrviewsp(const Tvclfrviewsp &) = delete;
    Tvclfrviewsp &operator=(const Tvclfrviewsp &) = delete;

    virtual QString GetCaption() = 0;   // 0: caption for the host window
    virtual QString GetFrameName() = 0; // 1: a fixed name of the frame ("frame_vedinst")
    virtual QWidget *GetFrame() = 0;    // 2: the frame the host places in its window
    virtual void Refresh() = 0;         // 3: reloads the list shown in the frame
    // After the operations, so that it moves none of them.
    virtual ~Tvclfrviewsp() = default;

    TCEnvironment *env;
};
