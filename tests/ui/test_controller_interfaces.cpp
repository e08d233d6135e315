// The two controller interfaces keep the slot order the plug-ins call them by, and a
// controller is deleted whole through either its interface or the table that owns it.

#include "Uvclfredtrec.h"
#include "Uvclfrviewsp.h"
#include "VtableSlot.h"

#include <QWidget>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// A virtual function inserted among these, or two of them swapped, shifts the numbers from that
// point on, and a plug-in calling by number would then reach the wrong operation.
TEST(ControllerInterfaces, EditControllerSlotsInOrder)
{
    EXPECT_EQ(SlotOf(&Tvclfredtrec::ClearFields), 0);
    EXPECT_EQ(SlotOf(&Tvclfredtrec::InsertData), 1);
    EXPECT_EQ(SlotOf(&Tvclfredtrec::UpdateData), 2);
    EXPECT_EQ(SlotOf(&Tvclfredtrec::NextRecord), 3);
    EXPECT_EQ(SlotOf(&Tvclfredtrec::PriorRecord), 4);
    EXPECT_EQ(SlotOf(&Tvclfredtrec::GetCaption), 5);
    EXPECT_EQ(SlotOf(&Tvclfredtrec::GetTableName), 6);
    EXPECT_EQ(SlotOf(&Tvclfredtrec::IsAddMode), 7);
    EXPECT_EQ(SlotOf(&Tvclfredtrec::GetFrame), 8);
    EXPECT_EQ(SlotOf(&Tvclfredtrec::LoadRecord), 9);
    EXPECT_EQ(SlotOf(&Tvclfredtrec::GetOwnerForm), 10);
}

TEST(ControllerInterfaces, ListControllerSlotsInOrder)
{
    EXPECT_EQ(SlotOf(&Tvclfrviewsp::GetCaption), 0);
    EXPECT_EQ(SlotOf(&Tvclfrviewsp::GetFrameName), 1);
    EXPECT_EQ(SlotOf(&Tvclfrviewsp::GetFrame), 2);
    EXPECT_EQ(SlotOf(&Tvclfrviewsp::Refresh), 3);
}

// The environment is the one data member, right after the table of operations.
TEST(ControllerInterfaces, TheEnvironmentFollowsTheTableOfOperations)
{
    // The probe overrides the operations but adds no data, so the bytes looked at below belong to
    // the interface alone.
    struct Probe : Tvclfrviewsp {
        using Tvclfrviewsp::Tvclfrviewsp;
        QString GetCaption() override { return {}; }
        QString GetFrameName() override { return {}; }
        QWidget *GetFrame() override { return nullptr; }
        void Refresh() override {}
    };
    // The test only compares this pointer and never follows it, so it needs to be recognisable,
    // not valid.
    auto *env = reinterpret_cast<TCEnvironment *>(0x1234);
    Probe p(env);
    void *words[2];
    // Copies the first two pointer-sized words of the object: words[0] is the pointer to the table
    // of operations, words[1] must be the environment.
    std::memcpy(words, static_cast<Tvclfrviewsp *>(&p), sizeof words);
    EXPECT_EQ(words[1], static_cast<void *>(env));
    // With 8-byte pointers both sizes are 16. One more data member in either interface would break
    // the equality.
    EXPECT_EQ(sizeof(Tvclfrviewsp), 2 * sizeof(void *));
    EXPECT_EQ(sizeof(Tvclfredtrec), 2 * sizeof(void *));
}

TEST(ControllerInterfaces, AControllerIsDeletedWholeThroughItsInterface)
{
    // Static because a local class cannot use the automatic variables of the function around it.
    static int destroyed = 0;
    struct Controller : Tvclfredtrec {
        // The frame is a child of the owner, which deletes it; the controller's destructor only
        // counts.
        explicit Controller(QWidget *owner) : Tvclfredtrec(nullptr), frame(new QWidget(owner)) {}
        ~Controller() override { ++destroyed; }
        void ClearFields() override {}
        int InsertData() override { return 1; }
        int UpdateData() override { return 1; }
        void NextRecord() override {}
        void PriorRecord() override {}
        QString GetCaption() override { return QStringLiteral("Редактирование данных"); }
        QString GetTableName() override { return QStringLiteral("t"); }
        bool IsAddMode() override { return false; }
        QWidget *GetFrame() override { return frame; }
        void LoadRecord() override {}
        QWidget *GetOwnerForm() override { return frame->parentWidget(); }
        QWidget *frame;
    };
    QWidget host;
    // Held by its interface type on purpose: the delete below reaches ~Controller only through a
    // virtual destructor, and the count shows that it ran once.
    Tvclfredtrec *c = new Controller(&host);
    EXPECT_EQ(c->GetOwnerForm(), &host);
    delete c;
    EXPECT_EQ(destroyed, 1);
}

} // namespace
