/*
 * Builds an XML document in memory and writes it to disk. The constructor lays down the
 * declaration, three comments and an empty root, append hangs nodes under that root, and save
 * writes the result or raises a COM error. save_element runs these steps for one element, which
 * leaves its former parent.
 */
#include "ox/pdd/output_document.h"

#include <ctime>

#include "ox/msxml.h"

namespace ox::pdd {

namespace {

// MM/DD/YY of today, in local time.
std::string date_text() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The date takes 8 characters and a terminator, so it fits.
  char text[16];
  std::strftime(text, sizeof text, "%m/%d/%y", &local);
  return text;
}

}  // namespace

output_document_t::output_document_t() {
  msxml::create_dom_document(document);
  document->appendChild(document->createProcessingInstruction(_bstr_t("xml"), _bstr_t("version='1.0' standalone='yes'")));
  document->appendChild(document->createComment(_bstr_t(" Varnu design suite ")));
  document->appendChild(document->createComment(_bstr_t((" Written by vorn_compiler on " + date_text()).c_str())));
  document->appendChild(document->createComment(_bstr_t(" Every compile rewrites this file ")));
  root = document->createElement(_bstr_t("lissar_document"));
  document->appendChild(root);
}

void output_document_t::append(IXMLDOMNode* node) { root->appendChild(node); }

void output_document_t::save(const std::string& path) {
  const HRESULT saved = document->save(_variant_t(path.c_str()));
  if (FAILED(saved)) _com_issue_error(saved);
}

void output_document_t::save_element(IXMLDOMElement* element, const std::string& path) {
  output_document_t out;
  out.append(element);
  out.save(path);
}

}  // namespace ox::pdd
