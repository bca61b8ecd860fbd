// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into the ThreadSanitizer build of the tests alone (see tests/CMakeLists.txt).
//
// ThreadSanitizer sees the ordering that instrumented code and the C library establish, and the
// system's Qt is not instrumented: Qt orders a queued call after the invokeMethod() that posted
// it, and a thread pool's task after the start() that queued it, with its own futex locks, which
// the sanitizer cannot see. Every hand-over of work from one thread to another through Qt then
// shows up as a race between the code that built the work and the code that runs it.
//
// These link-time wrappers (-Wl,--wrap) of the two Qt entry points that the libraries hand work
// through tell the sanitizer about exactly that ordering and nothing more: what the posting
// thread did before posting happens before the posted work runs. Races in what the work does
// with data it did not receive this way are still reported.
#include <QObject>
#include <QThreadPool>

#include <sanitizer/tsan_interface.h>

#include <functional>

namespace {

// The slot object of an invokeMethod() call, wrapped: the poster releases it once it is built,
// and every use of it, on whichever thread, first acquires what was released before.
class OrderedSlot final : public QtPrivate::QSlotObjectBase {
public:
    explicit OrderedSlot(QtPrivate::QSlotObjectBase* inner)
        : QSlotObjectBase(&impl)
        , m_inner(inner) {}

private:
    static void impl(int which, QSlotObjectBase* base, QObject* receiver, void** args, bool* ret) {
        auto* self = static_cast<OrderedSlot*>(base);
        __tsan_acquire(self);
        switch (which) {
        case Call:
            self->m_inner->call(receiver, args);
            // Whoever drops the last reference, and destroys the work, comes after the call.
            __tsan_release(self);
            break;
        case Compare:
            *ret = self->m_inner->compare(args);
            break;
        case Destroy:
            self->m_inner->destroyIfLastRef();
            delete self;
            break;
        default:
            break;
        }
    }

    QtPrivate::QSlotObjectBase* m_inner;
};

// Qt's thread pool keeps one queue under one lock: every start() comes before every task that
// a worker takes from the queue afterwards.
char poolQueue;

} // namespace

extern "C" {

// bool QMetaObject::invokeMethodImpl(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType,
//                                    void*)
bool __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, void* ret);

bool __wrap__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
    QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, void* ret) {
    auto* ordered = new OrderedSlot(slot);
    __tsan_release(ordered);
    return __real__ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv(
        object, ordered, type, ret);
}

// void QThreadPool::start(std::function<void()>, int)
void __real__ZN11QThreadPool5startESt8functionIFvvEEi(QThreadPool* pool, std::function<void()> task,
                                                      int priority);

void __wrap__ZN11QThreadPool5startESt8functionIFvvEEi(QThreadPool* pool, std::function<void()> task,
                                                      int priority) {
    std::function<void()> ordered = [task = std::move(task)] {
        __tsan_acquire(&poolQueue);
        task();
    };
    __tsan_release(&poolQueue);
    __real__ZN11QThreadPool5startESt8functionIFvvEEi(pool, std::move(ordered), priority);
}

} // extern "C"
