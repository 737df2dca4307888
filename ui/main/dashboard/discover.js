// The discover feed's body inside the auxiliary window. The discover feature fills it in.
export const renderDiscoverBody = () => '';
