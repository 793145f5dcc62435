// The signal-processing code of a DSP: four run lists, each calling every algorithm once.
#include "ox/exception.h"
#include "ox/pdd/model.h"
#include "ox/pte/process_template.h"
#include "ox/pte/pte_imp.h"

namespace ox::pte {

namespace {

// Writes one program segment for each pairing of audio bank and coefficient bank, with the device
// invocations between a header and a footer. run_lists_write walks dsp.devices in their given
// order and hands each to invocation_write, which expands the "process_invocation" type of the
// device's scope. asm_brick_processor_t turns the members met during that expansion into lines of
// text. The device list and algo_count must be set beforehand, since nothing here fills them.
const std::string separator = "/*" + std::string(75, '=') + "*/";

}  // namespace

void asm_brick_processor_t::member_process(ox::strudel::instantiator_t& instantiator, ox::strudel::member_t& member) {
  if (member.type_name != "void") instantiator.scope->type_get(member.type_name);
  for (auto it = member.items.begin(instantiator); !(it == member.items.end(instantiator)); ++it) {
    const std::string text = (*it).text;
    if (!text.empty()) out << "  " << text << "\n";
  }
}

void run_lists_write(std::ostream& out, pte_imp_t& imp, dsp_ti_t& dsp) {
  for (std::int32_t audio = 0; audio < 2; ++audio)
    for (std::int32_t coefficients = 0; coefficients < 2; ++coefficients) {
      out << separator << "\n" << "/* audio " << audio << ", coefficients " << coefficients << " */\n\n";
      // The name carries the coefficient bank first, then the audio bank: audio 0 with
      // coefficients 1 gives "seg_run_list_1_0".
      dsp.segments.segment_begin(
          pm_segment("seg_run_list_" + std::to_string(coefficients) + "_" + std::to_string(audio)), out);
      ox::alg::algebra_t header;
      imp.templates.run_list_header.write(out, header);
      out << "\n";
      // Counts down, and only for devices that wrote an invocation: with algo_count 3 they get 2,
      // 1 and 0. It starts afresh in each list, so a device has the same index in all four.
      std::int32_t index = dsp.algo_count - 1;
      for (device_ti_t* device : dsp.devices)
        if (invocation_write(out, imp, dsp, *device, audio, coefficients, index)) --index;
      ox::alg::algebra_t footer;
      imp.templates.run_list_footer.write(out, footer);
      out << "\n";
    }
}

bool invocation_write(std::ostream& out, pte_imp_t& imp, dsp_ti_t& dsp, device_ti_t& device, std::int32_t audio_bank,
                      std::int32_t coefficient_bank, std::int32_t algo_index) {
  try {
    device_ti_t* data = doppelganger_data_device_get(device);
    if (!data) throw ox::exception_t("doppelganger " + device.instance_name() + " is on no DSP");
    ox::strudel::scope_t& scope = imp.scope_get(device.type_name());
    // Tested before any output, so a device without an invocation leaves no text behind and uses
    // up no index.
    if (!scope.type_exists("process_invocation")) return false;
    ox::alg::algebra_t algebra = imp.device_algebra_make(device);
    // Two prefixes, because a doppelganger works on another device's data: "pfx" names the device
    // that holds the data, "io_pfx" the device being called.
    algebra.variable_set_string("pfx", "_" + data->instance_name() + "_");
    algebra.variable_set_int("algo_index", algo_index);
    algebra.variable_set_string("io_pfx", "_" + device.instance_name() + "_");
    out << "/* ---- " << device.instance_name() << " */\n";
    algebra.variable_set_int("i", audio_bank);
    algebra.variable_set_int("j", coefficient_bank);
    const process_templates_t& t = imp.templates;
    t.invocation_header.write(out, algebra);
    const bool instrument = imp.dsp_instrument_get();
    // The start and finish templates enclose just the expanded body, not the invocation's header
    // and footer.
    if (instrument) t.cycle_count_start.write(out, algebra);
    asm_brick_processor_t processor(*data, dsp, out, imp);
    ox::strudel::instantiator_t instantiator(scope, algebra);
    instantiator.process(processor, scope.type_get("process_invocation"));
    if (instrument) t.cycle_count_finish.write(out, algebra);
    t.invocation_footer.write(out, algebra);
    out << "\n\n";
    return true;
  } catch (const ox::exception_t& e) {
    throw ox::exception_t("invocation for '" + device.instance_name() + "' failed: " + e.what());
  }
}

}  // namespace ox::pte
