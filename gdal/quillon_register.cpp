// The plugin's entry: GDAL calls GDALRegister_Quillon when it loads gdal_Quillon.so from its
// plugin folder or GDAL_DRIVER_PATH.
#include "gdal/quillon_dataset.h"

extern "C" CPL_DLL void GDALRegister_Quillon();

void GDALRegister_Quillon() {
    if (!GDAL_CHECK_VERSION("Quillon driver")) return;
    if (GDALGetDriverByName("Quillon") != nullptr) return;
    auto* driver = new GDALDriver();
    driver->SetDescription("Quillon");
    driver->SetMetadataItem(GDAL_DCAP_RASTER, "YES");
    driver->SetMetadataItem(GDAL_DMD_LONGNAME, "Vantor-Quillon Quillon file (.qln)");
    driver->SetMetadataItem(GDAL_DMD_EXTENSION, "qln");
    driver->SetMetadataItem(GDAL_DCAP_VIRTUALIO, "YES");
    // Relative to GDAL's documentation, as GDAL's own drivers give it; the package installs the
    // page itself as /usr/share/doc/gdal-plugin-quillon/gdal-driver-quillon.rst.
    driver->SetMetadataItem(GDAL_DMD_HELPTOPIC, "drivers/raster/quillon.html");
    // No creation options: an empty list makes GDAL warn about any option given.
    driver->SetMetadataItem(GDAL_DMD_CREATIONOPTIONLIST, "<CreationOptionList/>");
    driver->SetMetadataItem(GDAL_DMD_CREATIONDATATYPES, "Byte UInt16 Int16 UInt32 Int32 Float32");
    driver->SetMetadataItem(GDAL_DMD_OPENOPTIONLIST,
                            "<OpenOptionList>"
                            "  <Option name='SAMPLE_TYPE' type='string-select' "
                            "description='What 16- and 32-bit samples mean: unsigned, signed or 32-bit float; "
                            "by default what the side file records, else UINT'>"
                            "    <Value>UINT</Value><Value>INT</Value><Value>FLOAT</Value>"
                            "  </Option>"
                            "</OpenOptionList>");
    driver->pfnIdentify = QuillonDataset::Identify;
    driver->pfnOpen = QuillonDataset::Open;
    driver->pfnCreate = QuillonDataset::Create;
    driver->pfnCreateCopy = QuillonDataset::CreateCopy;
    driver->pfnDelete = QuillonDataset::Delete;
    GetGDALDriverManager()->RegisterDriver(driver);
}
