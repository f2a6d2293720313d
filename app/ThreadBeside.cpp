// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ThreadBeside.h"

#include <sched.h>

#include <system_error>
#include <utility>

namespace {

#if defined(__linux__)
// The processors the calling thread may use; false when the system does not
// say.
bool AllowedProcessors(cpu_set_t& cpus) {
    CPU_ZERO(&cpus);
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0;
}
#endif

}  // namespace

TThreadBeside::TThreadBeside(std::function<void()> work) : work_(std::move(work)) {
    pthread_attr_t attributes;
    if (int e = pthread_attr_init(&attributes); e != 0)
        throw std::system_error(e, std::generic_category(), "pthread_attr_init");
#if defined(__linux__)
    const int here = sched_getcpu();
    if (here >= 0 && AllowedProcessors(makersProcessors_) && CPU_COUNT(&makersProcessors_) > 1 &&
        CPU_ISSET(here, &makersProcessors_)) {
        cpu_set_t others = makersProcessors_;
        CPU_CLR(here, &others);
        // Placement is a wish: a thread that cannot be placed starts anywhere.
        placed_ = pthread_attr_setaffinity_np(&attributes, sizeof others, &others) == 0;
    }
#endif
    int e = pthread_create(&thread_, &attributes, &TThreadBeside::Body, this);
    pthread_attr_destroy(&attributes);
#if defined(__linux__)
    if (e != 0 && placed_) {  // refused where it was to start: anywhere, then
        placed_ = false;
        e = pthread_create(&thread_, nullptr, &TThreadBeside::Body, this);
    }
#endif
    if (e != 0) throw std::system_error(e, std::generic_category(), "pthread_create");
}

TThreadBeside::~TThreadBeside() {
    pthread_join(thread_, nullptr);
}

void* TThreadBeside::Body(void* self) {
    auto* thread = static_cast<TThreadBeside*>(self);
#if defined(__linux__)
    // Once running, the thread goes where the scheduler sends it, as its
    // maker may.  Should the system refuse, it stays off one processor for
    // its short life.
    if (thread->placed_)
        (void)sched_setaffinity(0, sizeof thread->makersProcessors_, &thread->makersProcessors_);
#endif
    thread->work_();
    return nullptr;
}
