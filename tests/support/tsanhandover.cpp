// Under the thread sanitizer only: the system Qt is not built with it, so the ordering Qt gives when
// it hands work to another thread is invisible and every such hand-over would be reported. The
// hand-overs are told to the sanitizer here, each as a release by the giving thread and an acquire
// by the taking one:
// - an event posted to a thread: Qt queues it (with the arguments of a queued call) and then wakes
//   the receiving thread's loop through glib, a call that leaves Qt and so reaches the definition
//   below; that is the release of the loop's context, and the delivery of every event, in the
//   thread it is delivered in, the acquire of the context of that thread. Events posted inside Qt
//   (a network reply's, a future watcher's) are seen alike;
// - a function called in another thread's loop: its call is a release, its deletion (by whichever
//   thread lets go of it last, a count Qt keeps inside the library) an acquire;
// - a task started on a thread pool: the calls made by our code (Qt's calls to itself stay bound
//   inside the library) reach the definitions below first; the release is of the task's own
//   runnable or of the state of its future, taken up when the task begins;
// - a future's end (finished, canceled, results): a release of its shared state, taken up by the
//   wait for it and by its finished test when that is true.
#if defined(__SANITIZE_THREAD__)
#include <QCoreApplication>
#include <QFutureInterfaceBase>
#include <QMutex>
#include <QRunnable>
#include <QThreadPool>

#include <dlfcn.h>

#include <functional>
#include <memory>


extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);

struct _GMainContext;
using GMainContext = _GMainContext;

namespace {
template <typename Function>
Function qtFunction(const char* symbol)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

// The loop of the calling thread: its own, or the process's default one (the main thread's).
GMainContext* threadContext()
{
    static const auto threadDefault = reinterpret_cast<GMainContext* (*)()>(
            dlsym(RTLD_DEFAULT, "g_main_context_get_thread_default"));
    static const auto processDefault = reinterpret_cast<GMainContext* (*)()>(
            dlsym(RTLD_DEFAULT, "g_main_context_default"));
    GMainContext* context = threadDefault ? threadDefault() : nullptr;
    return context || !processDefault ? context : processDefault();
}

// Every event, in the thread it is delivered in, before its receiver sees it.
bool eventDelivered(void**)
{
    if (GMainContext* context = threadContext())
        __tsan_acquire(context);
    return false;
}

[[maybe_unused]] const bool registered = QInternal::registerCallback(QInternal::EventNotifyCallback, eventDelivered);

// The shared state of a future: every copy of a future interface locks the same mutex.
void* stateOf(const QFutureInterfaceBase* future)
{
    return future->mutex();
}
}

// ---- events ------------------------------------------------------------------------------------

// Qt wakes the loop of the receiving thread after every event it posts to it, the queue filled.
extern "C" void g_main_context_wakeup(GMainContext* context)
{
    static const auto real = reinterpret_cast<void (*)(GMainContext*)>(dlsym(RTLD_NEXT, "g_main_context_wakeup"));
    __tsan_release(context);
    real(context);
}

// ---- queued functions ----------------------------------------------------------------------------

namespace {
// A function handed to another thread's loop is shared by the caller and the event that carries it,
// and the one that lets go of it last deletes it: Qt counts them inside the library. Wrapped here,
// the call is a release and the deletion an acquire, whichever thread it falls to.
class HandedOverSlot : public QtPrivate::QSlotObjectBase
{
public:
    explicit HandedOverSlot(QtPrivate::QSlotObjectBase* slot)
        : QSlotObjectBase(&impl)
        , m_slot(slot)
    {
    }

private:
    static void impl(int which, QSlotObjectBase* base, QObject* receiver, void** arguments, bool* result)
    {
        auto* self = static_cast<HandedOverSlot*>(base);
        switch (which) {
        case Destroy:
            __tsan_acquire(self);
            self->m_slot->destroyIfLastRef();
            delete self;
            break;
        case Call:
            self->m_slot->call(receiver, arguments);
            __tsan_release(self);
            break;
        case Compare:
            *result = self->m_slot->compare(arguments);
            break;
        }
    }

    QtPrivate::QSlotObjectBase* m_slot = nullptr;
};
}

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret)
{
    static const auto real = qtFunction<bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*)>(
            "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    return real(object, new HandedOverSlot(slot), type, ret);
}

// ---- thread pools -------------------------------------------------------------------------------

namespace {
// A function for the pool in a runnable of ours, made before its start is released: its run takes
// that up before it reads anything of the runnable. (The pool's own runnable for a function is made
// inside Qt after the call began, too late for the release before it.)
class HandedOverFunction : public QRunnable
{
public:
    explicit HandedOverFunction(std::function<void()> function)
        : m_function(std::move(function))
    {
    }

    void run() override
    {
        __tsan_acquire(this);
        m_function();
    }

private:
    std::function<void()> m_function;
};

// A concurrent run begins with the test whether its future was canceled (below).
void startReleased(QRunnable* runnable)
{
    if (auto* future = dynamic_cast<QFutureInterfaceBase*>(runnable))
        __tsan_release(stateOf(future));
    else
        __tsan_release(runnable);
}
}

void QThreadPool::start(QRunnable* runnable, int priority)
{
    static const auto real = qtFunction<void (*)(QThreadPool*, QRunnable*, int)>("_ZN11QThreadPool5startEP9QRunnablei");
    startReleased(runnable);
    real(this, runnable, priority);
}

bool QThreadPool::tryStart(QRunnable* runnable)
{
    static const auto real = qtFunction<bool (*)(QThreadPool*, QRunnable*)>("_ZN11QThreadPool8tryStartEP9QRunnable");
    startReleased(runnable);
    return real(this, runnable);
}

void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    if (functionToRun)
        start(new HandedOverFunction(std::move(functionToRun)), priority);
}

bool QThreadPool::tryStart(std::function<void()> functionToRun)
{
    if (!functionToRun)
        return false;
    auto runnable = std::make_unique<HandedOverFunction>(std::move(functionToRun));
    if (!tryStart(runnable.get()))
        return false;
    runnable.release();
    return true;
}

// ---- futures ------------------------------------------------------------------------------------

void QFutureInterfaceBase::reportFinished()
{
    static const auto real = qtFunction<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase14reportFinishedEv");
    __tsan_release(stateOf(this));
    real(this);
}

void QFutureInterfaceBase::reportCanceled()
{
    static const auto real = qtFunction<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase14reportCanceledEv");
    __tsan_release(stateOf(this));
    real(this);
}

void QFutureInterfaceBase::reportResultsReady(int beginIndex, int endIndex)
{
    static const auto real = qtFunction<void (*)(QFutureInterfaceBase*, int, int)>(
            "_ZN20QFutureInterfaceBase18reportResultsReadyEii");
    __tsan_release(stateOf(this));
    real(this, beginIndex, endIndex);
}

bool QFutureInterfaceBase::isCanceled() const
{
    static const auto real = qtFunction<bool (*)(const QFutureInterfaceBase*)>("_ZNK20QFutureInterfaceBase10isCanceledEv");
    const bool canceled = real(this);
    __tsan_acquire(stateOf(this));
    return canceled;
}

bool QFutureInterfaceBase::isFinished() const
{
    static const auto real = qtFunction<bool (*)(const QFutureInterfaceBase*)>("_ZNK20QFutureInterfaceBase10isFinishedEv");
    const bool finished = real(this);
    if (finished)
        __tsan_acquire(stateOf(this));
    return finished;
}

void QFutureInterfaceBase::waitForFinished()
{
    static const auto real = qtFunction<void (*)(QFutureInterfaceBase*)>("_ZN20QFutureInterfaceBase15waitForFinishedEv");
    real(this);
    __tsan_acquire(stateOf(this));
}
#endif
