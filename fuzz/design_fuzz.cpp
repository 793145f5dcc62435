// Designs through the whole compile, check only, with the program's code generator: the input is
// a design document (after its first byte, whose bit 0 picks the target name "OrvoNode" instead
// of "VORN"). Its "environment" is replaced by one naming this build's data folders and a
// temporary output folder, so no input reads or writes elsewhere. A compile either succeeds or
// reports; nothing may crash, hang or leak. The report and the unit folders of one input are
// removed before the next, so every input starts from nothing.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>

#include "ox/exception.h"
#include "ox/msxml.h"
#include "ox/pdd/system.h"
#include "ox/pte/pte_api.h"
#include "plat/com.h"
#include "plat/msxml.h"

namespace {

struct run_folder_t {
  run_folder_t() {
    std::string pattern = (std::filesystem::temp_directory_path() / "design_fuzz_XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    // The compile's progress and messages are of no interest here.
    std::cout.rdbuf(nullptr);
  }
  ~run_folder_t() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::filesystem::path root;
};

std::string environment_text(const std::filesystem::path& root) {
  const std::string data = OX_COMPILER_DATA_DIR;
  return "<environment><path_base value='" + std::string(OX_DSP_TOOLS_DIR) + "/'/><path_product value='" + data +
         "/product/'/><path_devices value='" + data + "/devices/'/><path_project value='" + root.string() +
         "/'/><path_targets value='" + (root / "targets").string() +
         "/'/><project_name value='fuzz'/></environment>";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static run_folder_t folder;
  static const std::string environment = environment_text(folder.root);
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  com_scope_t com;

  const std::string design_path = (folder.root / "design.xml").string();
  try {
    MSXML2::IXMLDOMDocument2Ptr design;
    ox::msxml::create_dom_document(design);
    if (design->loadXML(_bstr_t(text.c_str())) != VARIANT_TRUE) return 0;
    IXMLDOMElementPtr root = design->GetdocumentElement();
    if (!root) return 0;
    MSXML2::IXMLDOMDocument2Ptr fixed;
    ox::msxml::create_dom_document(fixed);
    if (fixed->loadXML(_bstr_t(environment.c_str())) != VARIANT_TRUE) std::abort();
    root->insertBefore(fixed->GetdocumentElement(), _variant_t(static_cast<IUnknown*>(root->GetfirstChild())));
    if (FAILED(design->save(_variant_t(design_path.c_str())))) return 0;
  } catch (const _com_error&) {
    return 0;
  }

  std::error_code ignored;
  std::filesystem::remove_all(folder.root / "targets", ignored);
  std::filesystem::remove(folder.root / "report.xml", ignored);
  ox::pdd::vorn_system_ci_t system;
  system.target_name = (data[0] & 1) ? "OrvoNode" : "VORN";
  system.folders.toolchain_folder_add(OX_DSP_TOOLS_DIR);
  system.folders.toolchain_folder_add(OX_COMPILER_DATA_DIR);
  system.folders.targets_folder_add(folder.root.string());
  try {
    system.compile(design_path, (folder.root / "report.xml").string(), "C", ox::pte::pte_api_make);
  } catch (const ox::exception_t&) {
  } catch (const _com_error&) {
  }
  return 0;
}
