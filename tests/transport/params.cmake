add_wine_test(param_fuzz SOURCES param_fuzz.cpp LIBS vexlink_transport TIMEOUT 240)
