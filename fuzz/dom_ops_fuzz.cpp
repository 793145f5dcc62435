// Fuzzes the lifetime and identity rules of the XML DOM: the input is a program of small operations
// on two documents and a pool of held nodes (create, append, insert, remove, move between the
// documents, set and remove attributes and text, clone, select, serialise, release, reload). Every
// sequence must run without a memory error; failed operations raise _com_error and are skipped.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/msxml.h"

namespace {

struct program_t {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool more() const { return at < size; }
  std::uint8_t next() { return at < size ? data[at++] : 0; }
};

const char* const names[] = {"a", "b", "c", "p:d", "e"};
const char* const queries[] = {"//a", "/*", "//*[@k]", "//@k", "//text()", "*/*", "..", "//b[1]", "/*/node()"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  (void)com;
  program_t p{data, size};
  IXMLDOMDocument2Ptr docs[2];
  for (auto& d : docs) {
    d.CreateInstance(CLSID_DOMDocument30);
    d->loadXML("<r xmlns:p='urn:p'><a k='1'>t<b/></a><c/></r>");
  }
  std::vector<IXMLDOMNodePtr> pool;
  auto pick = [&]() -> IXMLDOMNodePtr {
    if (pool.empty()) return docs[p.next() & 1]->GetdocumentElement();
    return pool[p.next() % pool.size()];
  };
  while (p.more()) {
    IXMLDOMDocument2Ptr& doc = docs[p.next() & 1];
    try {
      switch (p.next() % 14) {
        case 0: pool.push_back(IXMLDOMNodePtr(doc->createElement(names[p.next() % 5]))); break;
        case 1: pool.push_back(doc->createNode(NODE_ELEMENT, names[p.next() % 5], "urn:p")); break;
        case 2: pool.push_back(IXMLDOMNodePtr(doc->createTextNode("x"))); break;
        case 3: pick()->appendChild(pick()); break;
        case 4: {
          IXMLDOMNodePtr parent = pick(), child = pick(), ref = pick();
          parent->insertBefore(child, _variant_t(static_cast<IUnknown*>(ref)));
          break;
        }
        case 5: {
          IXMLDOMNodePtr n = pick();
          if (IXMLDOMNodePtr parent = n->GetparentNode()) parent->removeChild(n);
          break;
        }
        case 6: {
          IXMLDOMElementPtr e = pick();
          if (e) e->setAttribute("k", static_cast<int>(p.next()));
          break;
        }
        case 7: {
          IXMLDOMElementPtr e = pick();
          if (e) e->removeAttribute("k");
          break;
        }
        case 8: pick()->Puttext("y"); break;
        case 9: pool.push_back(pick()->cloneNode(p.next() & 1 ? VARIANT_TRUE : VARIANT_FALSE)); break;
        case 10: {
          IXMLDOMNodeListPtr list = pick()->selectNodes(queries[p.next() % 9]);
          for (LONG i = 0; i < list->Getlength() && pool.size() < 64; ++i) pool.push_back(list->Getitem(i));
          break;
        }
        case 11: (void)pick()->Getxml(); (void)doc->Getxml(); break;
        case 12:
          if (!pool.empty()) pool.erase(pool.begin() + p.next() % pool.size());
          break;
        case 13:
          if (p.next() & 1) doc->loadXML("<q><a/></q>");
          else doc = IXMLDOMDocument2Ptr();  // the document goes; held nodes keep its tree alive
          if (!doc) {
            doc.CreateInstance(CLSID_DOMDocument30);
            doc->loadXML("<r/>");
          }
          break;
      }
    } catch (const _com_error&) {
    }
    if (pool.size() > 64) pool.erase(pool.begin());
  }
  for (auto& n : pool) (void)n->Getxml();
  return 0;
}
