# References (bench only): libxml2, pugixml.
find_package(LibXml2 REQUIRED)
find_package(pugixml REQUIRED)
ox_bench(lxml_bench ox_foundation expat LibXml2::LibXml2 pugixml::pugixml)
