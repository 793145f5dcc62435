// The memory of one DSP: the fixed physical regions, the named segments that code and data are
// assembled into, and per DSP one record per region and per segment that memory allocation fills.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace ox::pte {

// A physical memory of the chip. The five descriptors are static objects (descriptors.h).
class mem_region_desc_t {
public:
  mem_region_desc_t(std::string name, std::uint32_t capacity, bool shared, std::uint32_t base)
      : name(std::move(name)), capacity(capacity), shared(shared), base(base) {}
  mem_region_desc_t(const mem_region_desc_t&) = delete;
  mem_region_desc_t& operator=(const mem_region_desc_t&) = delete;

  std::string name_get() const { return name; }
  // Where the 32-bit words of a DSP's part of the region start when its 48- and 64-bit words end
  // at the running word address.
  virtual std::uint32_t address_map(std::uint32_t address) const = 0;

  std::string name;
  std::uint32_t capacity;  // bytes; a DSP's region overflows when its used bytes exceed it
  bool shared;             // one region for all DSPs of a unit, each DSP's part after the previous
  std::uint32_t base;      // word address of the first word
  std::uint32_t word_bytes = 4;

protected:
  ~mem_region_desc_t() = default;
};

// Internal memory: after r 48-bit words, the 32-bit words start at 1.5 r rounded up to an even
// address; r is the running address taken modulo 10922 (0x2AAA) words.
class internal_memory_region_desc_t final : public mem_region_desc_t {
public:
  using mem_region_desc_t::mem_region_desc_t;
  std::uint32_t address_map(std::uint32_t address) const override;
};

class external_memory_region_desc_t final : public mem_region_desc_t {
public:
  using mem_region_desc_t::mem_region_desc_t;
  std::uint32_t address_map(std::uint32_t address) const override;
};

struct mem_segment_desc_t {
  std::int32_t word_bytes = 4;  // 4: 32-bit data, 6: 48-bit instructions, 8: 64-bit
  std::vector<const mem_region_desc_t*> regions;
  std::string name;
  bool must_be_even = false;  // an odd size in words is an error in the architecture file
};

struct mem_segment_t;

// A request for memory, counted in words; the first candidate segment gives the word size.
struct mem_allocation_t {
  mem_allocation_t() = default;
  explicit mem_allocation_t(std::string name) : name(std::move(name)) {}

  std::string name;
  std::int32_t words = 0;
  std::vector<mem_segment_desc_t> candidates;
  mem_segment_t* segment = nullptr;  // chosen by memory allocation
};

struct mem_region_t;

struct mem_segment_t {
  mem_segment_t() = default;
  explicit mem_segment_t(std::string name) : name(std::move(name)) {}

  // Lists the allocation and adds its words at the word size of its first candidate, whichever
  // segment holds it: the requester sized it for that candidate. Throws for an allocation
  // without candidates. Sizes wrap modulo 2^32 rather than overflow.
  void allocation_add(mem_allocation_t& allocation);

  // In placement order. A vector: placement reloads a chip's map for every trial and refills it,
  // and a reloaded segment keeps its storage.
  std::vector<mem_allocation_t*> allocations;
  std::int32_t size_bytes = 0;
  std::string name;
  mem_region_t* region = nullptr;
};

struct mem_region_t {
  mem_region_t() = default;
  explicit mem_region_t(std::string name) : name(std::move(name)) {}

  const std::list<mem_segment_t>& segments_get() const { return segments; }
  // Places a copy of the segment and counts its bytes.
  void segment_add(const mem_segment_t& segment);

  std::int32_t used_bytes = 0;
  std::list<mem_segment_t> segments;  // placement order
  std::string name;
};

// One DSP's records, one per known region and segment.
class mem_map_t {
public:
  mem_map_t() = default;
  mem_map_t(const mem_map_t&) = delete;
  mem_map_t& operator=(const mem_map_t&) = delete;
  virtual ~mem_map_t() = default;

  // Empties both tables and adds one empty record per registered region and segment descriptor.
  void descriptors_load();
  // Add an empty record unless one of that name exists.
  void region_add(const mem_region_desc_t& descriptor);
  void segment_add(const mem_segment_desc_t& descriptor);
  // Throw "mem_region '<name>' not found" / "mem_segment '<name>' not found".
  mem_region_t& region_get(const std::string& name);
  mem_segment_t& segment_get(const std::string& name);
  // The region records in name order.
  const std::map<std::string, mem_region_t>& regions_get() const { return regions; }

  std::map<std::string, mem_segment_t> segments;
  std::map<std::string, mem_region_t> regions;
};

}  // namespace ox::pte
