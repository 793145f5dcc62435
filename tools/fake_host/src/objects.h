// The interface objects the fake host hands to plug-ins, made through its interface source.
#pragma once

#include "fake_host/host.h"
#include "fun/interfaces.h"

#include <set>

namespace fake_host {

// Counted as the application's objects are: made at 0, deleted by the last release.
template <class I>
class counted_t : public I {
public:
  void add_ref() override { ++count_; }
  void release() override {
    if (--count_ == 0) delete this;
  }

private:
  int count_ = 0;
};

class host_t::source_t : public fun::interface_source_abc {
public:
  explicit source_t(host_t& host);
  ~source_t() override;

  kiv::ref_t<kiv::application_if> application() override;
  kiv::ref_t<kiv::window_if> window(HWND hwnd) override;
  kiv::ref_t<kiv::context_if> context(odb3::context_t* context) override;
  kiv::instance_ref_t instance(odb3::instance_t* instance) override;
  odb3::instance_t* host_instance(kiv::instance_if* object) override;

  // Instances made through a context object are the host's until they are inserted, or until a
  // plug-in takes their raw pointer (it may insert them behind the host's back): from then on the
  // context frees them (an aborted operation, a flushed history). free_unused frees the rest.
  void created(odb3::instance_t* instance) { created_.insert(instance); }
  void disowned(odb3::instance_t* instance) { created_.erase(instance); }
  void free_unused();

  host_t& host;

private:
  std::set<odb3::instance_t*> created_;
};

}  // namespace fake_host
